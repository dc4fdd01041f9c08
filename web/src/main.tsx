import { RouterProvider } from 'react-router';
import { main_router } from './pages/main/MainWindow';
import { mount } from './ui/mount';

mount(<RouterProvider router={main_router} />);
